// Deployment values and the program's identity, fixed by the build.
declare const __DEPLOYMENT__: {
  readonly webDomain: string;
  readonly apiOrigin: string;
  readonly keyPrefix: string;
  readonly version: string;
  readonly productName: string;
};
