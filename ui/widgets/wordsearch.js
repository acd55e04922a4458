// Widget type 'wordsearch': not built yet.
