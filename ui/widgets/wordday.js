// Widget type 'wordday': not built yet.
