// Widget type 'duel': not built yet.
