export * from './types';
export * from './guide';
export { ProviderLogo, logoUrl } from './ProviderLogo';
