// Widget type 'space': not built yet.
