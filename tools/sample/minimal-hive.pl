#!/usr/bin/env perl
# A minimal regf hive: base block, one bin with the root key and its security record.
my $h = "\0" x 8192;
sub put32 { my ($at, $v) = @_; substr($h, $at, 4) = pack("V", $v); }
sub put16 { my ($at, $v) = @_; substr($h, $at, 2) = pack("v", $v); }
substr($h, 0, 4) = "regf";
put32(4, 1); put32(8, 1); put32(0x14, 1); put32(0x18, 5); put32(0x20, 1);
put32(0x24, 32); put32(0x28, 4096); put32(0x2C, 1);
my $bin = 4096;
substr($h, $bin, 4) = "hbin"; put32($bin + 8, 4096);
my $nk = $bin + 32;
put32($nk, 0x100000000 - 88);
my $r = $nk + 4;
substr($h, $r, 2) = "nk"; put16($r + 2, 0x2C);
put32($r + $_, 0xFFFFFFFF) for (16, 28, 32, 40, 48);
my $sk_id = 32 + 88;
put32($r + 44, $sk_id); put16($r + 72, 4); substr($h, $r + 76, 4) = "ROOT";
my $sk = $bin + $sk_id;
put32($sk, 0x100000000 - 48);
my $s = $sk + 4;
substr($h, $s, 2) = "sk"; put32($s + 4, $sk_id); put32($s + 8, $sk_id); put32($s + 12, 1); put32($s + 16, 20);
substr($h, $s + 20, 20) = pack("C20", 1, 0, 4, 0x80, (0) x 16);
put32($bin + $sk_id + 48, 4096 - ($sk_id + 48));
my $sum = 0;
$sum ^= unpack("V", substr($h, $_ * 4, 4)) for (0 .. 126);
put32(0x1FC, $sum);
print $h;
