# The built-in master boot record code, the source of the table in
# MbrBootCode.cpp (tools/assemble-boot-code writes and checks that table).
# Loaded at 0000:7C00, it runs from 0000:0600 once it has moved itself; it is
# linked for 0600h, and nothing before the far jump uses an absolute address.
# It must end before byte 429 (the virtual boot partition mark); the disk
# signature and the partition table follow at 440.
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
    ljmp    $0, $relocated
relocated:
    movb    %dl, drive
    movw    $(0x0600 + 446), %bp
    movw    $4, %cx
find:
    cmpb    $0x80, (%bp)
    je      found
    addw    $16, %bp
    loop    find
    movw    $msg_table, %si
    jmp     fail

# The int 13h extensions when the BIOS has them for this drive: the packet
# read of the entry's first sector, five tries with a reset between them.
found:
    movb    $0x41, %ah
    movw    $0x55aa, %bx
    movb    drive, %dl
    int     $0x13
    jc      chs
    cmpw    $0xaa55, %bx
    jne     chs
    testb   $1, %cl
    jz      chs
    movl    8(%bp), %eax
    movl    %eax, dap_lba
    movw    $5, %di
lba_try:
    movw    $dap, %si
    movb    drive, %dl
    movb    $0x42, %ah
    int     $0x13
    jnc     loaded
    call    reset
    jnz     lba_try

# Otherwise by cylinder, head and sector: taken from the entry's first sector
# with the BIOS's own geometry; only when the BIOS gives none, the entry's
# start address as written.
chs:
    movb    1(%bp), %dh
    movw    2(%bp), %cx
    movw    %cx, chs_cx
    movb    %dh, chs_dh
    movb    $0x08, %ah
    movb    drive, %dl
    pushw   %bp
    pushw   %es
    int     $0x13
    popw    %es
    popw    %bp
    jc      chs_read
    andw    $0x3f, %cx
    jz      chs_read
    movzbl  %dh, %ebx
    incw    %bx
    movzwl  %cx, %ecx
    movl    8(%bp), %eax
    xorl    %edx, %edx
    divl    %ecx
    incb    %dl
    movb    %dl, chs_cx
    xorl    %edx, %edx
    divl    %ebx
    cmpl    $1023, %eax
    ja      load_error
    movb    %dl, chs_dh
    movb    %al, chs_cx + 1
    shlb    $6, %ah
    orb     %ah, chs_cx
chs_read:
    movw    $5, %di
chs_try:
    movw    $0x7c00, %bx
    movw    chs_cx, %cx
    movb    chs_dh, %dh
    movb    drive, %dl
    movw    $0x0201, %ax
    int     $0x13
    jnc     loaded
    call    reset
    jnz     chs_try
    jmp     load_error

loaded:
    cmpw    $0xaa55, (0x7dfe)
    jne     load_error
    movw    %bp, %si
    movb    drive, %dl
    ljmp    $0, $0x7c00

# Resets the drive and counts a try down (ZF set when none is left).
reset:
    xorb    %ah, %ah
    movb    drive, %dl
    int     $0x13
    decw    %di
    ret

load_error:
    movw    $msg_load, %si
fail:
    lodsb
    testb   %al, %al
    jz      halt
    movb    $0x0e, %ah
    movw    $0x0007, %bx
    int     $0x10
    jmp     fail
halt:
    hlt
    jmp     halt

drive:
    .byte   0
chs_dh:
    .byte   0
chs_cx:
    .word   0
dap:
    .byte   16, 0
    .word   1
    .word   0x7c00, 0
dap_lba:
    .long   0, 0
msg_table:
    .asciz  "Invalid partition table"
msg_load:
    .asciz  "Error loading operating system"
    .org    429
