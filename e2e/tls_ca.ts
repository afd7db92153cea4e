// A throw-away certificate authority for end-to-end tests over TLS: made with
// the openssl tool when a test starts, trusted only by the browsers and
// clients the test starts (an NSS database in a private HOME), never by the
// machine.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export interface TestCa {
  /** PEM of the authority's certificate. */
  caCert: string;
  caCertFile: string;
  /** Leaf certificate (PEM file, with the chain) and key for `name`. */
  certFile: string;
  keyFile: string;
  /** A HOME whose NSS database trusts this authority and nothing else of ours. */
  home: string;
}

function openssl(args: string[], cwd: string) {
  execFileSync('openssl', args, { cwd, stdio: 'pipe' });
}

/** Makes an authority and a certificate for `name` signed by it, in `dir`. */
export function makeTestCa(dir: string, name: string): TestCa {
  mkdirSync(dir, { recursive: true });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes'];
  openssl(
    [
      'req',
      '-x509',
      ...ec,
      '-keyout',
      'ca.key',
      '-out',
      'ca.crt',
      '-days',
      '2',
      '-subj',
      '/CN=Velicor Test CA',
    ],
    dir,
  );
  openssl(['req', ...ec, '-keyout', 'leaf.key', '-out', 'leaf.csr', '-subj', `/CN=${name}`], dir);
  writeFileSync(
    join(dir, 'leaf.ext'),
    `subjectAltName=DNS:${name}\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n`,
  );
  signLeaf(dir, 'leaf.crt');
  const caCert = readFileSync(join(dir, 'ca.crt'), 'utf8');
  writeFileSync(join(dir, 'chain.crt'), readFileSync(join(dir, 'leaf.crt'), 'utf8') + caCert);
  const home = trustingHome(join(dir, 'home'), join(dir, 'ca.crt'));
  return {
    caCert,
    caCertFile: join(dir, 'ca.crt'),
    certFile: join(dir, 'chain.crt'),
    keyFile: join(dir, 'leaf.key'),
    home,
  };
}

/**
 * Signs the leaf's request (made by `makeTestCa` in `dir`) with the authority
 * into `out`: a renewal is the same call with another file name.
 */
export function signLeaf(dir: string, out: string) {
  openssl(
    [
      'x509',
      '-req',
      '-in',
      'leaf.csr',
      '-CA',
      'ca.crt',
      '-CAkey',
      'ca.key',
      '-CAcreateserial',
      '-out',
      out,
      '-days',
      '2',
      '-extfile',
      'leaf.ext',
    ],
    dir,
  );
}

/** A HOME for Chromium-based programs whose certificate store trusts `caFile` for servers. */
export function trustingHome(home: string, caFile: string): string {
  const db = join(home, '.pki', 'nssdb');
  mkdirSync(db, { recursive: true });
  execFileSync('certutil', ['-N', '-d', `sql:${db}`, '--empty-password'], { stdio: 'pipe' });
  execFileSync('certutil', ['-A', '-d', `sql:${db}`, '-t', 'C,,', '-n', 'velicor-test-ca', '-i', caFile], {
    stdio: 'pipe',
  });
  return home;
}
