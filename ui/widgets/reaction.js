// Widget type 'reaction': not built yet.
