// The page's content security policy, defined once. The build writes it into index.html as a
// <meta http-equiv> element, because the shell's scheme handler cannot set response headers.
export interface CspInputs {
  signinAccountsOrigin: string;
  signinStaticOrigin: string;
  signinUsercontentHost: string;
  devServerPort?: number; // set only for a build served by the Vite dev server
}

export function contentSecurityPolicy(d: CspInputs): string {
  const present = (...sources: string[]) => sources.filter((s) => s !== '');
  const userContent = d.signinUsercontentHost ? `https://*.${d.signinUsercontentHost}` : '';
  const dev = d.devServerPort
    ? [`ws://localhost:${d.devServerPort}`, `http://localhost:${d.devServerPort}`]
    : [];
  const directives: [string, string[]][] = [
    ['default-src', ["'self'"]],
    ['base-uri', ["'self'"]],
    ['connect-src', ["'self'", ...dev, ...present(d.signinAccountsOrigin, d.signinStaticOrigin)]],
    ['font-src', ["'self'", 'data:']],
    ['form-action', ["'none'"]],
    ['frame-ancestors', ["'none'"]],
    ['frame-src', present(d.signinAccountsOrigin)],
    ['img-src', ["'self'", 'data:', ...present(userContent, d.signinStaticOrigin)]],
    ['object-src', ["'none'"]],
    ['script-src', ["'self'", ...present(d.signinAccountsOrigin, d.signinStaticOrigin)]],
    ['style-src', ["'self'", "'unsafe-inline'"]],
  ];
  return directives
    .map(([name, sources]) => `${name} ${sources.length ? sources.join(' ') : "'none'"}`)
    .join('; ');
}
