// Widget type 'news': not built yet.
