export * from './api';
export * from './config';
export * from './gateway';
export * from './prefs';
export * from './serverAddress';
export * from './session';
export * from './tokenStore';
