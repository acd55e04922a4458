// Widget type 'memoryseq': not built yet.
