// Widget type 'sudoku': not built yet.
