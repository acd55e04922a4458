// Widget type 'market': not built yet.
