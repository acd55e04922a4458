// Widget type 'hangman': not built yet.
