export * from './records';
export * from './bodies';
export * from './permissions';
export * from './frames';
