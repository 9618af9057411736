// Keeps the library non-empty while its subsystem has no sources.
