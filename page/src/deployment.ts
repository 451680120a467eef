export const deployment = __DEPLOYMENT__;
