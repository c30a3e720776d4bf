#!/usr/bin/python3
"""proftpd (mod_tls) and vsftpd on loopback ports for the upload tests.

The two servers come from Debian's packages, unpacked (they exclude each
other as installed packages) by tests/publish/ftp/unpack-servers.sh into the
folder given as the first argument. Flavours, each on its own port of
127.0.0.1, printed as one JSON line once all listen:
  proftpd13           explicit TLS offered, TLS 1.3 only, session reuse on
                      the data connections required (mod_tls's default)
  proftpd12           the same with TLS 1.2 only
  proftpd_implicit    implicit TLS, TLS 1.3
  vsftpd              explicit TLS offered (OpenSSL's versions: TLS 1.3),
                      require_ssl_reuse=YES
  vsftpd_implicit     implicit TLS, require_ssl_reuse=YES
proftpd logs in a user of its own file, vsftpd a system user of that name, made
for the run and removed at its end (PAM).
Both sign with their own certificate. A line "renew" on standard input
gives proftpd a new certificate (it restarts on the same ports) and is
answered with "renewed"; when standard input closes, the servers end.
"""
import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import time
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    import crypt

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ftp_servers import write_certificate  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, process, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        if process.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            time.sleep(0.05)
    return False


PROFTPD_GLOBAL = """
<Global>
  AuthOrder mod_auth_file.c
  AuthUserFile {work}/proftpd.passwd
  AuthGroupFile {work}/proftpd.group
  RequireValidShell off
  UseFtpUsers off
  AllowOverwrite on
  Umask 022
  TransferLog none
  WtmpLog off
  MaxLoginAttempts 3
  TLSEngine on
  TLSLog {work}/proftpd-tls.log
  TLSECCertificateFile {work}/proftpd-cert.pem
  TLSECCertificateKeyFile {work}/proftpd-cert.pem
  TLSVerifyClient off
  TLSRenegotiate none
  TLSSessionTickets on
</Global>
"""

PROFTPD_MAIN = """
ServerType standalone
ServerName "Calorix test proftpd"
DefaultServer on
DefaultAddress 127.0.0.1
SocketBindTight on
Port {port13}
User nobody
Group nogroup
PidFile {work}/proftpd.pid
ScoreboardFile {work}/proftpd.scoreboard
SystemLog {work}/proftpd.log
DelayTable none
UseIPv6 off
UseReverseDNS off
ModulePath {root}/usr/lib/proftpd
LoadModule mod_tls.c
TLSProtocol TLSv1.3
{globals}
<VirtualHost 127.0.0.1>
  Port {port12}
  TLSProtocol TLSv1.2
</VirtualHost>
<VirtualHost 127.0.0.1>
  Port {port_implicit}
  TLSProtocol TLSv1.3
  TLSOptions UseImplicitSSL
</VirtualHost>
"""

VSFTPD = """
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port={port}
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
local_root={home}
pam_service_name=calorix-test-vsftpd
userlist_enable=NO
tcp_wrappers=NO
connect_from_port_20=NO
pasv_enable=YES
port_enable=YES
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
secure_chroot_dir={work}/vsftpd-empty
vsftpd_log_file={work}/vsftpd-{port}.log
xferlog_enable=YES
dual_log_enable=YES
ssl_enable=YES
implicit_ssl={implicit}
allow_anon_ssl=NO
force_local_logins_ssl=NO
force_local_data_ssl=NO
ssl_tlsv1=YES
ssl_sslv2=NO
ssl_sslv3=NO
require_ssl_reuse=YES
ssl_ciphers=HIGH
rsa_cert_file={work}/vsftpd-cert.pem
rsa_private_key_file={work}/vsftpd-cert.pem
"""


class Servers:
    def __init__(self, root, work, home, user, password, system_user):
        self.root, self.work, self.home = root, work, home
        self.user, self.password, self.system_user = user, password, system_user
        self.ports = {}
        self.processes = {}
        self.user_made = False

    def start_proftpd(self):
        write_certificate(os.path.join(self.work, "proftpd-cert.pem"))
        config = os.path.join(self.work, "proftpd.conf")
        with open(config, "w") as out:
            out.write(PROFTPD_MAIN.format(
                work=self.work, root=self.root, port13=self.ports["proftpd13"],
                port12=self.ports["proftpd12"], port_implicit=self.ports["proftpd_implicit"],
                globals=PROFTPD_GLOBAL.format(work=self.work)))
        process = subprocess.Popen(
            [os.path.join(self.root, "usr/sbin/proftpd"), "-n", "-q", "-c", config],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.work, "proftpd.stderr"), "ab"))
        self.processes["proftpd"] = process
        return all(wait_listening(self.ports[f], process)
                   for f in ("proftpd13", "proftpd12", "proftpd_implicit"))

    def stop(self, name):
        process = self.processes.pop(name, None)
        if process is None:
            return
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    def start(self):
        for flavour in ("proftpd13", "proftpd12", "proftpd_implicit", "vsftpd", "vsftpd_implicit"):
            self.ports[flavour] = free_port()
        hashed = crypt.crypt(self.password, crypt.mksalt(crypt.METHOD_SHA512))
        # The proftpd user writes into the shared root as nobody.
        with open(os.path.join(self.work, "proftpd.passwd"), "w") as out:
            out.write(f"{self.user}:{hashed}:65534:65534::{self.home}/proftpd:/bin/sh\n")
        with open(os.path.join(self.work, "proftpd.group"), "w") as out:
            out.write("nogroup:x:65534:\n")
        # vsftpd logs in a system user: one of the tests' own, with the
        # vsftpd folder as its home, removed again at the end.
        vsftpd_home = os.path.join(self.home, "vsftpd")
        os.makedirs(vsftpd_home, exist_ok=True)
        try:
            pwd.getpwnam(self.system_user)
            subprocess.run(["usermod", "-d", vsftpd_home, self.system_user], check=True)
        except KeyError:
            subprocess.run(["useradd", "-M", "-N", "-s", "/bin/sh", "-d", vsftpd_home,
                            self.system_user], check=True)
            self.user_made = True
        subprocess.run(["chpasswd"], input=f"{self.system_user}:{self.password}\n".encode(),
                       check=True)
        # Each server writes into a folder of its own below the root, as the
        # user it logs in.
        for name, owner in (("proftpd", 65534), ("vsftpd", self.system_user)):
            folder = os.path.join(self.home, name)
            os.makedirs(folder, exist_ok=True)
            shutil.chown(folder, owner, owner if isinstance(owner, int) else None)
        for name in ("proftpd.passwd", "proftpd.group"):
            os.chmod(os.path.join(self.work, name), 0o600)
        ok = self.start_proftpd()

        os.makedirs(os.path.join(self.work, "vsftpd-empty"), exist_ok=True)
        os.chmod(os.path.join(self.work, "vsftpd-empty"), 0o755)
        write_certificate(os.path.join(self.work, "vsftpd-cert.pem"))
        for flavour, implicit in (("vsftpd", "NO"), ("vsftpd_implicit", "YES")):
            config = os.path.join(self.work, flavour + ".conf")
            with open(config, "w") as out:
                out.write(VSFTPD.format(port=self.ports[flavour], home=self.home + "/vsftpd",
                                        work=self.work, implicit=implicit))
            process = subprocess.Popen(
                [os.path.join(self.root, "usr/sbin/vsftpd"), config],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=open(os.path.join(self.work, flavour + ".stderr"), "ab"))
            self.processes[flavour] = process
            ok = ok and wait_listening(self.ports[flavour], process)
        return ok

    def renew(self):
        self.stop("proftpd")
        return self.start_proftpd()

    def stop_all(self):
        for name in list(self.processes):
            self.stop(name)
        if self.user_made:
            subprocess.run(["userdel", self.system_user], check=False)


def main():
    # The test ends us with SIGTERM: the servers and the user go with us.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    root, work, home, user, password, system_user = sys.argv[1:7]
    servers = Servers(root, work, home, user, password, system_user)
    try:
        ok = servers.start()
        print(json.dumps(servers.ports if ok else {"error": "a server did not start"}), flush=True)
        for line in sys.stdin:
            if line.strip() == "renew":
                print("renewed" if servers.renew() else "failed", flush=True)
    finally:
        # A second signal must not cut the clean-up short.
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        servers.stop_all()


if __name__ == "__main__":
    main()
