// Widget type 'stealth': not built yet.
