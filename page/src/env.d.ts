// Deployment values, fixed by the build.
declare const __DEPLOYMENT__: {
  readonly webDomain: string;
  readonly apiOrigin: string;
  readonly keyPrefix: string;
};
