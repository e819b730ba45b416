// Pattern parsing and wildcard matching.
