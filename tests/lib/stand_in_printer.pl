#!/usr/bin/perl
# A printer on a loopback port that takes connections one at a time and
# reads nothing of one until the test lets it, so that a job stays in
# flight, its backend running, for as long as the test looks at it.
# Usage: stand_in_printer.pl FOLDER
#   FOLDER/port          the port, once it listens
#   FOLDER/connected-N   made when the N-th connection is taken
#   FOLDER/go-N          made by the test: read the N-th job and close
#   FOLDER/job-N         what the N-th connection sent, once it is closed
use strict;
use warnings;
use IO::Socket::INET;

my $folder = shift @ARGV or die "usage: stand_in_printer.pl FOLDER\n";
my $server = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => 0, Listen => 5, ReuseAddr => 1)
    or die "stand-in printer: no socket: $!\n";

sub make_file {
    my ($path, $text) = @_;
    open(my $file, '>', "$path.part") or die "stand-in printer: $path: $!\n";
    print $file $text;
    close $file;
    rename "$path.part", $path or die "stand-in printer: $path: $!\n";
}

make_file("$folder/port", $server->sockport . "\n");
for (my $n = 1; ; ++$n) {
    my $client = $server->accept or next;
    make_file("$folder/connected-$n", '');
    select(undef, undef, undef, 0.05) until -e "$folder/go-$n";
    local $/;
    my $job = <$client>;
    make_file("$folder/job-$n", defined $job ? $job : '');
    close $client;
}
