// Lets Node import the page's modules from ui/: the catalogue's module, which
// the program and the test server serve beside the page, comes from
// resources/catalogue.json as they make it. Registered by page-tables.mjs.
import { register } from 'node:module';

const HOOKS = `
import { readFileSync } from 'node:fs';
const CATALOGUE = ${JSON.stringify(new URL('../../resources/catalogue.json', import.meta.url).href)};
export async function load(url, context, next) {
  if (!url.endsWith('/ui/catalogue-data.js')) return next(url, context);
  const json = readFileSync(new URL(CATALOGUE), 'utf8');
  return { format: 'module', source: 'export default ' + json.trim() + ';\\n', shortCircuit: true };
}
export async function resolve(specifier, context, next) {
  try {
    return await next(specifier, context);
  } catch (error) {
    const url = new URL(specifier, context.parentURL);
    if (!url.href.endsWith('/ui/catalogue-data.js')) throw error;
    return { url: url.href, shortCircuit: true };
  }
}
`;

register(`data:text/javascript,${encodeURIComponent(HOOKS)}`);
