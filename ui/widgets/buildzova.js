// Widget type 'buildzova': not built yet.
