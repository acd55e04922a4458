// Widget type 'vocab': not built yet.
