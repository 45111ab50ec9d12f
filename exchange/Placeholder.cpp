// Scene exchange library.
