declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}

interface ImportMetaEnv {
  /** The update base of the build settings (the update server's "/update/viewer-cn"). */
  readonly VITE_UPDATE_BASE?: string
}
