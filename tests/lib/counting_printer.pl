#!/usr/bin/perl
# A network printer with a page counter, on a loopback address of its own:
# it takes jobs on a raw port (one connection at a time, read to its end)
# and answers SNMP v1 GET and GETNEXT requests on UDP port 161 of the same
# address, as printers do, with the Printer MIB's page counter
# (prtMarkerLifeCount.1.1, a Counter32), one supplies row (a toner) and
# what CUPS's backends read besides. The test makes the counter rise by
# files in FOLDER, so that each rise comes at an event, never at a time:
#   FOLDER/pages-N        written by the test: N-th raw job, the pages the
#                         counter rises by while the printer still holds the
#                         connection (before it closes it)
#   FOLDER/after-read-K   written by the test: the pages it rises by once
#                         the counter has been read for the K-th time
#   FOLDER/port           the raw port, once the printer listens
#   FOLDER/job-N          what the N-th connection sent, once it is closed
#   FOLDER/read-K         the counter's value at its K-th reading
# Usage: counting_printer.pl FOLDER ADDRESS [OPTION]
#   --silent        no SNMP at all, as a printer with SNMP turned off
#   --no-supplies   SNMP without the supplies table
#   --lpd           the job port speaks LPD (RFC 1179) in place of raw
#   --snmp-port P   SNMP on UDP port P in place of 161
# The community is "public"; a request with another one gets no answer.
use strict;
use warnings;
use IO::Select;
use IO::Socket::INET;

my ($folder, $address, $option, $option_value) = @ARGV;
die "usage: counting_printer.pl FOLDER ADDRESS [--silent|--no-supplies|--lpd|--snmp-port P]\n"
    unless defined $address;
$option //= '';
my $community = 'public';

sub make_file {
    my ($path, $text) = @_;
    open(my $file, '>', "$path.part") or die "counting printer: $path: $!\n";
    print $file $text;
    close $file;
    rename "$path.part", $path or die "counting printer: $path: $!\n";
}

sub file_number {
    my ($path) = @_;
    open(my $file, '<', $path) or return 0;
    my $text = <$file> // '';
    return $text =~ /^\s*(\d+)/ ? $1 : 0;
}

# BER, as much of it as SNMP v1 needs.
sub ber_length {
    my ($n) = @_;
    return chr($n) if $n < 128;
    my $bytes = '';
    while ($n > 0) { $bytes = chr($n & 0xff) . $bytes; $n >>= 8; }
    return chr(0x80 | length $bytes) . $bytes;
}
sub ber { my ($type, $value) = @_; return chr($type) . ber_length(length $value) . $value; }
sub ber_unsigned {
    my ($type, $n) = @_;
    my $bytes = '';
    do { $bytes = chr($n % 256) . $bytes; $n = int($n / 256); } while ($n > 0);
    $bytes = "\0$bytes" if ord($bytes) & 0x80;
    return ber($type, $bytes);
}
sub ber_oid {
    my @arcs = split /\./, shift;
    my $bytes = chr(40 * shift(@arcs) + shift(@arcs));
    for my $arc (@arcs) {
        my $encoded = chr($arc & 0x7f);
        for ($arc >>= 7; $arc > 0; $arc >>= 7) { $encoded = chr(0x80 | ($arc & 0x7f)) . $encoded; }
        $bytes .= $encoded;
    }
    return ber(0x06, $bytes);
}
# One TLV at $$position of $data: (type, value); undef when cut short.
sub ber_read {
    my ($data, $position) = @_;
    return if $$position + 2 > length $data;
    my $type = ord(substr($data, $$position++, 1));
    my $length = ord(substr($data, $$position++, 1));
    if ($length & 0x80) {
        my $count = $length & 0x7f;
        return if $count > 3 || $$position + $count > length $data;
        $length = 0;
        $length = $length * 256 + ord(substr($data, $$position++, 1)) for 1 .. $count;
    }
    return if $$position + $length > length $data;
    my $value = substr($data, $$position, $length);
    $$position += $length;
    return ($type, $value);
}
sub oid_text {
    my @bytes = map { ord } split //, shift;
    return '' unless @bytes;
    my $first = shift @bytes;
    my @arcs = (int($first / 40), $first % 40);
    my $arc = 0;
    for my $byte (@bytes) {
        $arc = ($arc << 7) | ($byte & 0x7f);
        next if $byte & 0x80;
        push @arcs, $arc;
        $arc = 0;
    }
    return join '.', @arcs;
}
sub oid_compare {
    my @a = split /\./, $_[0];
    my @b = split /\./, $_[1];
    while (@a && @b) {
        my $order = shift(@a) <=> shift(@b);
        return $order if $order;
    }
    return @a <=> @b;
}

my $counter = 0;
my $counter_oid = '1.3.6.1.2.1.43.10.2.1.4.1.1';
my %objects = (
    '1.3.6.1.2.1.25.3.2.1.3.1' => sub { ber(0x04, 'Stand-in office printer') },     # hrDeviceDescr
    '1.3.6.1.2.1.25.3.5.1.1.1' => sub { ber_unsigned(0x02, 3) },                     # hrPrinterStatus: idle
    '1.3.6.1.2.1.25.3.5.1.2.1' => sub { ber(0x04, "\0") },                           # no error state
    '1.3.6.1.2.1.43.5.1.1.2.1' => sub { ber_unsigned(0x02, 1) },                     # localization 1
    '1.3.6.1.2.1.43.7.1.1.4.1.1' => sub { ber_unsigned(0x02, 106) },                 # its charset: UTF-8
    $counter_oid => sub { ber_unsigned(0x41, $counter) },                            # prtMarkerLifeCount
);
unless ($option eq '--no-supplies') {
    my %supply = (3 => 1, 4 => 3, 5 => 3, 7 => 19, 8 => 100, 9 => 80);  # a toner, at 80 %
    for my $column (keys %supply) {
        my $value = $supply{$column};
        $objects{"1.3.6.1.2.1.43.11.1.1.$column.1.1"} = sub { ber_unsigned(0x02, $value) };
    }
    $objects{'1.3.6.1.2.1.43.11.1.1.6.1.1'} = sub { ber(0x04, 'Black Toner') };
    $objects{'1.3.6.1.2.1.43.12.1.1.4.1.1'} = sub { ber(0x04, 'black') };
}
my @names = sort { oid_compare($a, $b) } keys %objects;

my ($reads, $jobs) = (0, 0);
sub counter_read {
    ++$reads;
    make_file("$folder/read-$reads", "$counter\n");
    $counter = ($counter + file_number("$folder/after-read-$reads")) % 2**32;
}

# The answer to one request, or undef for none.
sub snmp_answer {
    my ($request) = @_;
    my $at = 0;
    my ($type, $message) = ber_read($request, \$at);
    return unless defined $type && $type == 0x30;
    $at = 0;
    my ($version_type, $version) = ber_read($message, \$at);
    my ($community_type, $given) = ber_read($message, \$at);
    my ($pdu_type, $pdu) = ber_read($message, \$at);
    return unless defined $pdu_type && $version eq "\0" && $given eq $community;
    return unless $pdu_type == 0xa0 || $pdu_type == 0xa1;
    $at = 0;
    my (undef, $request_id) = ber_read($pdu, \$at);
    ber_read($pdu, \$at) for 1 .. 2;
    my (undef, $list) = ber_read($pdu, \$at);
    return unless defined $list;
    my ($answers, $error, $index, $count) = ('', 0, 0, 0);
    $at = 0;
    while ($at < length $list) {
        my (undef, $binding) = ber_read($list, \$at);
        return unless defined $binding;
        ++$count;
        my $inner = 0;
        my (undef, $oid_bytes) = ber_read($binding, \$inner);
        my $asked = oid_text($oid_bytes);
        my $name = $pdu_type == 0xa0 ? (exists $objects{$asked} ? $asked : undef)
                                     : (grep { oid_compare($_, $asked) > 0 } @names)[0];
        if (!defined $name) {
            ($error, $index) = (2, $count) unless $error;  # noSuchName
            $answers .= ber(0x30, $binding);
            next;
        }
        $answers .= ber(0x30, ber_oid($name) . $objects{$name}->());
        counter_read() if $name eq $counter_oid;
    }
    $answers = substr($list, 0) if $error;
    my $response = ber(0x02, $request_id) . ber_unsigned(0x02, $error) . ber_unsigned(0x02, $index) . ber(0x30, $answers);
    return ber(0x30, ber(0x02, "\0") . ber(0x04, $community) . ber(0xa2, $response));
}

my $raw = IO::Socket::INET->new(LocalAddr => $address, LocalPort => 0, Listen => 5, ReuseAddr => 1)
    or die "counting printer: no raw port on $address: $!\n";
my $snmp;
unless ($option eq '--silent') {
    my $port = $option eq '--snmp-port' ? $option_value : 161;
    $snmp = IO::Socket::INET->new(LocalAddr => $address, LocalPort => $port, Proto => 'udp')
        or die "counting printer: no SNMP port $address:$port: $!\n";
}
my $select = IO::Select->new($raw, $snmp // ());
make_file("$folder/port", $raw->sockport . "\n");

# LPD (RFC 1179) as a queue that takes every job: consumes the complete
# commands and files at the start of $$buffer, acknowledging each; the data
# files' bytes are added to $$job. $$state is undef before the receive-job
# command, 0 between the subcommands, else what is left of a file to read
# (its bytes and the NUL after them) and whether it is a data file.
sub lpd_take {
    my ($client, $buffer, $job, $state) = @_;
    for (;;) {
        if (ref $$state) {
            my ($left, $data) = @{$$state};
            return if length $$buffer < $left;
            $$job .= substr($$buffer, 0, $left - 1) if $data;
            substr($$buffer, 0, $left) = '';
            $$state = 0;
        } else {
            my $end = index($$buffer, "\n");
            return if $end < 0;
            my $line = substr($$buffer, 0, $end + 1, '');
            if (!defined $$state) {
                $$state = 0 if $line =~ /^\x02/;
            } elsif ($line =~ /^([\x02\x03])(\d+) /) {
                $$state = [$2 + 1, $1 eq "\x03"];
            }
        }
        syswrite($client, "\0");
    }
}

sub job_done {
    my ($job) = @_;
    make_file("$folder/job-$jobs", $job);
    $counter = ($counter + file_number("$folder/pages-$jobs")) % 2**32;
}

my ($client, $job, $received, $lpd_state) = (undef, '', '', undef);
for (;;) {
    for my $ready ($select->can_read) {
        if (defined $snmp && $ready == $snmp) {
            my $from = $snmp->recv(my $request, 65535);
            my $answer = defined $from ? snmp_answer($request) : undef;
            $snmp->send($answer, 0, $from) if defined $answer;
        } elsif ($ready == $raw) {
            next if defined $client;  # one at a time; the next waits in the backlog
            $client = $raw->accept or next;
            ++$jobs;
            ($job, $received, $lpd_state) = ('', '', undef);
            $select->add($client);
            $select->remove($raw);
        } elsif (defined $client && $ready == $client) {
            my $got = sysread($client, my $chunk, 65536);
            if ($got && $option eq '--lpd') {
                $received .= $chunk;
                lpd_take($client, \$received, \$job, \$lpd_state);
                next;
            }
            if ($got) { $job .= $chunk; next; }
            # The sender is done: the job is printed, counted, and the
            # connection closed.
            job_done($job);
            $select->remove($client);
            close $client;
            $client = undef;
            $select->add($raw);
        }
    }
}
