// Binary component streaming (filled in by the component streaming work).
