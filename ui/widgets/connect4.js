// Widget type 'connect4': not built yet.
