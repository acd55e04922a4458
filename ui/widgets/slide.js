// Widget type 'slide': not built yet.
