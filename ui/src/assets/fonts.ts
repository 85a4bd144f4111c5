// Only the weights the UI uses: Geist 400/500/700 and Geist Mono 400. Each file covers every
// subset by unicode-range, so a browser fetches only the subsets a page needs.
import '@fontsource/geist/400.css';
import '@fontsource/geist/500.css';
import '@fontsource/geist/700.css';
import '@fontsource/geist-mono/400.css';
