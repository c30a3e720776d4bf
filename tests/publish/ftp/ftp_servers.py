#!/usr/bin/python3
"""Loopback FTP servers for the upload tests, on Debian's pyftpdlib.

One process serves every flavour the tests need, each on its own port of
127.0.0.1, and prints their ports as one JSON line once all listen:
  plain      plain text
  foreign    plain text, passive replies naming 127.0.0.2 (not the control host)
  explicit   AUTH TLS required on the control and data connections, and every
             data connection must resume the control connection's TLS session
  implicit   TLS from the first byte
It runs until its standard input closes, so it never outlives the test.
"""
import datetime
import json
import os
import sys
import logging
import threading

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID
from OpenSSL import SSL
from OpenSSL._util import lib as ssl_lib
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.ioloop import IOLoop
from pyftpdlib.servers import FTPServer


def write_certificate(path):
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "localhost")])
    now = datetime.datetime.utcnow()
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=2))
            .sign(key, hashes.SHA256()))
    with open(path, "wb") as out:
        out.write(cert.public_bytes(serialization.Encoding.PEM))
        out.write(key.private_bytes(serialization.Encoding.PEM,
                                    serialization.PrivateFormat.PKCS8,
                                    serialization.NoEncryption()))


class ReuseRequiredDTP(TLS_DTPHandler):
    """Refuses a protected data connection that did not resume the session."""

    def handle_ssl_established(self):
        if not ssl_lib.SSL_session_reused(self.socket._ssl):
            self.cmd_channel.respond("522 Data connection must reuse the TLS session")
            self.close()


def main():
    root, user, password, workdir = sys.argv[1:5]
    cert = os.path.join(workdir, "ftp-cert.pem")
    write_certificate(cert)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")

    class Plain(FTPHandler):
        pass

    class Foreign(FTPHandler):
        masquerade_address = "127.0.0.2"

    class Explicit(TLS_FTPHandler):
        tls_control_required = True
        tls_data_required = True
        dtp_handler = ReuseRequiredDTP

    class Implicit(TLS_FTPHandler):
        def handle(self):
            self.secure_connection(self.ssl_context)
            super().handle()

    logging.basicConfig(level=logging.WARNING)
    ioloop = IOLoop()
    ports = {}
    for name, handler in (("plain", Plain), ("foreign", Foreign),
                          ("explicit", Explicit), ("implicit", Implicit)):
        handler.authorizer = authorizer
        handler.banner = "Calorix test server"
        handler.timeout = 60
        handler.auth_failed_timeout = 0  # a refused login answers at once
        if issubclass(handler, TLS_FTPHandler):
            handler.certfile = cert
            handler.ssl_context = None
            # TLS 1.2 and 1.3: OpenSSL sends TLS 1.3 session tickets right
            # after the handshake, which the client must take in its stride.
            handler.ssl_options = SSL.OP_NO_SSLv2 | SSL.OP_NO_SSLv3 | SSL.OP_NO_COMPRESSION
        server = FTPServer(("127.0.0.1", 0), handler, ioloop=ioloop)
        ports[name] = server.socket.getsockname()[1]
    print(json.dumps(ports), flush=True)

    # The test holds our standard input; when it goes, so do we.
    def watch_stdin():
        sys.stdin.read()
        os._exit(0)
    threading.Thread(target=watch_stdin, daemon=True).start()
    ioloop.loop()


if __name__ == "__main__":
    main()
