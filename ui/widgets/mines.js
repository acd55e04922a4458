// Widget type 'mines': not built yet.
