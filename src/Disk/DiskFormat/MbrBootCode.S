# The built-in master boot record code (446 bytes with zero fill), the source
# of the table in MbrBootCode.cpp:
#   as --32 -o mbr.o MbrBootCode.S && ld -m elf_i386 -Ttext 0 --oformat binary -o mbr.bin mbr.o
    .code16
    .text
    .globl _start
_start:
    cli
    jmp     start
    .ascii  "TOVRAMBR1"
start:
    xorw    %ax, %ax
    movw    %ax, %ds
    movw    %ax, %es
    movw    %ax, %ss
    movw    $0x7c00, %sp
    sti
    cld
    movw    $0x7c00, %si
    movw    $0x0600, %di
    movw    $256, %cx
    rep movsw
    ljmp    $0, $(0x0600 + relocated - _start)
relocated:
    movb    %dl, (0x0600 + drive - _start)
    xorb    %ah, %ah
    int     $0x13
    movw    $(0x0600 + 446), %bp
    movw    $4, %cx
find:
    cmpb    $0x80, (%bp)
    je      found
    addw    $16, %bp
    loop    find
    movw    $(0x0600 + msg_table - _start), %si
    jmp     fail
found:
    movb    $0x80, %dl
    movb    $0x08, %ah
    pushw   %bp
    pushw   %es
    int     $0x13
    popw    %es
    popw    %bp
    jc      use_chs_only
    movb    %dh, %al
    xorb    %ah, %ah
    andw    $0x3f, %cx
    mulw    %cx
    movw    $1023, %cx
    mulw    %cx
    cmpw    10(%bp), %dx
    ja      use_chs_only
    jb      use_lba
    cmpw    8(%bp), %ax
    ja      use_chs_only
use_lba:
    movw    $5, %di
lba_try:
    movw    $(0x0600 + dap - _start), %si
    movw    8(%bp), %ax
    movw    %ax, 8(%si)
    movw    10(%bp), %ax
    movw    %ax, 10(%si)
    movb    $0x80, %dl
    movb    $0x42, %ah
    int     $0x13
    jnc     loaded
    xorb    %ah, %ah
    int     $0x13
    decw    %di
    jnz     lba_try
use_chs_only:
    movw    $5, %di
chs_try:
    movw    $0x7c00, %bx
    movb    1(%bp), %dh
    movw    2(%bp), %cx
    movb    $0x80, %dl
    movw    $0x0201, %ax
    int     $0x13
    jnc     loaded
    xorb    %ah, %ah
    int     $0x13
    decw    %di
    jnz     chs_try
    jmp     load_error
loaded:
    cmpw    $0xaa55, (0x7dfe)
    jne     load_error
    movw    %bp, %si
    movb    $0x80, %dl
    ljmp    $0, $0x7c00
load_error:
    movw    $(0x0600 + msg_load - _start), %si
fail:
    lodsb
    testb   %al, %al
    jz      halt
    movb    $0x0e, %ah
    movw    $0x0007, %bx
    int     $0x10
    jmp     fail
halt:
    jmp     halt
drive:
    .byte   0
dap:
    .byte   16, 0
    .word   1
    .word   0x7c00, 0
    .long   0, 0
msg_table:
    .asciz  "Invalid partition table"
msg_load:
    .asciz  "Error loading operating system"
