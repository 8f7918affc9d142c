#include "shell/view.hpp"
