/* The updater program, byte for byte, inside the game. */
    .section .rodata
    .global RotfallUpdaterStart
    .global RotfallUpdaterEnd
    .balign 16
RotfallUpdaterStart:
    .incbin ROTFALL_UPDATER_FILE
RotfallUpdaterEnd:
    .section .note.GNU-stack,"",@progbits
