// a library of the console core that nothing links back
