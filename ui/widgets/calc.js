// Widget type 'calc': not built yet.
