// Widget type 'catch': not built yet.
