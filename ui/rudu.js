// Module: not built yet.
