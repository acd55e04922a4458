// Widget type 'codebreak': not built yet.
