// Text files imported whole as strings; the bundler inlines them at build time.
declare module '*?raw' {
  const text: string;
  export default text;
}
