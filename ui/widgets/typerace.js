// Widget type 'typerace': not built yet.
