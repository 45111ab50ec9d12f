// Scene model library.
