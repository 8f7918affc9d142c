// a source folder no target builds
