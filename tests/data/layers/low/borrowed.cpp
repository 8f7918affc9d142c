// built by sorvex_low and, through target_sources, by sorvex_shell
