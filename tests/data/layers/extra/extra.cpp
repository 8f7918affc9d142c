// the only source of a folder no layer row names
