// Widget type 'studytimer': not built yet.
