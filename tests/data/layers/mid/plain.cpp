// calls nothing above itself
