// A room with no sources yet still forms a library.
