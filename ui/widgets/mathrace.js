// Widget type 'mathrace': not built yet.
